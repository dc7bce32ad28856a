; REPE CMPSW and REPNE SCASB: 1000 rounds of comparing two equal 64 KB buffers (segments 2000h
; and 3000h, filled first) word by word, then scanning 64 KB of zeros for a byte that is not
; there. Ends with DX:AX = the elements compared and scanned.
        bits 16
        org 0
        cld
        mov ax, 2000h
        mov es, ax
        xor di, di
        mov cx, 32768
        mov ax, 1234h
        rep stosw                   ; fill 2000:0 with 1234h
        mov ax, 3000h
        mov es, ax
        xor di, di
        mov cx, 32768
        mov ax, 1234h
        rep stosw                   ; and 3000:0
        mov ax, 2000h
        mov ds, ax
        mov bx, 1000
round:  xor si, si
        xor di, di
        mov cx, 32768
        repe cmpsw                  ; equal all the way
        mov ax, 4000h
        mov es, ax
        xor di, di
        mov cx, 65535
        mov al, 0FFh
        repne scasb                 ; zeros: no FFh
        mov ax, 3000h
        mov es, ax
        dec bx
        jnz round
        mov ax, 0F418h              ; 1000 * (32768 + 65535) = 98303000 = 05DB.F418h
        mov dx, 05DBh
        hlt
